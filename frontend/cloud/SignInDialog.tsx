import { useEffect, useRef, useState, type FormEvent } from "react"
import appIcon from "../assets/app-icon.png"
import { opener } from "../framework"
import { Button } from "../shell/Button"
import { Modal } from "../shell/Modal"
import { useNotification } from "../shell/notification"
import { TextField } from "../shell/TextField"
import { useAuthActions, useBackendAuth, useBackendMutation, useBackendQuery, useBackendUnreachable } from "./backend"
import { backendApi } from "./backendApi"
import { CodeInput } from "./CodeInput"

export const signInCodeLength = 6

export const unreachableText = "Can't reach the Vellora service. Check your connection."

/** How long an e-mail step may wait for the backend before it counts as failed. */
export const emailStepWaitMs = 30_000

// Fails when `call` has not settled within `ms`; the call itself goes on unheeded.
function withinTime<T>(call: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("The backend did not answer in time.")), ms)
    call.then(resolve, reject).finally(() => clearTimeout(timer))
  })
}

type Step = "email" | "code"

// The auth library hands back the provider's address without navigating the page only when the
// navigator's product reads "ReactNative"; the property is defined for one call and removed again.
async function withoutNavigation<T>(call: () => Promise<T>): Promise<T> {
  Object.defineProperty(navigator, "product", { value: "ReactNative", configurable: true })
  try {
    return await call()
  } finally {
    delete (navigator as { product?: string }).product
  }
}

/** Sign-in by a code sent by e-mail or through Google in the system browser. Stays mounted while closed. */
export function SignInDialog({ isOpen, onClose }: { readonly isOpen: boolean; readonly onClose: () => void }) {
  const { isAuthenticated } = useBackendAuth()
  const { signIn } = useAuthActions()
  const { showNotification } = useNotification()
  const [step, setStep] = useState<Step>("email")
  const [email, setEmail] = useState("")
  const [code, setCode] = useState("")
  const [codeError, setCodeError] = useState(false)
  const [submitting, setSubmitting] = useState(false)
  const [relayNonce, setRelayNonce] = useState<string | null>(null)
  const relayUrl = useBackendQuery(backendApi.authRelay.relayUrl, isOpen ? {} : "skip") as string | undefined
  const relayedCode = useBackendQuery(backendApi.authRelay.getRelayedCode, relayNonce ? { nonce: relayNonce } : "skip") as string | undefined
  const consumeRelay = useBackendMutation(backendApi.authRelay.consumeRelay)
  const unreachable = useBackendUnreachable(isOpen)
  // The e-mail step under way; one given up on (unreachable, too slow, the dialog opened afresh) is ignored.
  const emailAttempt = useRef(0)

  const latestClose = useRef(onClose)
  latestClose.current = onClose
  useEffect(() => {
    if (isOpen && isAuthenticated) latestClose.current()
  }, [isOpen, isAuthenticated])

  useEffect(() => {
    if (!isOpen) return
    setStep("email")
    setEmail("")
    setCode("")
    setCodeError(false)
    setSubmitting(false)
    setRelayNonce(null)
    emailAttempt.current += 1
  }, [isOpen])

  // Once the backend is known to be unreachable, the e-mail step stops waiting for it.
  useEffect(() => {
    if (!unreachable) return
    emailAttempt.current += 1
    setSubmitting(false)
  }, [unreachable])

  // The relayed code finishes the browser sign-in, even while the dialog is closed.
  const finishing = useRef<string | null>(null)
  useEffect(() => {
    const nonce = relayNonce
    if (!nonce || typeof relayedCode !== "string" || relayedCode === "" || finishing.current === nonce) return
    finishing.current = nonce
    void (async () => {
      try {
        await signIn("google", { code: relayedCode })
      } catch {
        setRelayNonce((current) => (current === nonce ? null : current))
        showNotification("error", "Couldn't complete Google sign-in. Try again.")
      }
      consumeRelay({ nonce }).catch(() => {})
    })()
  }, [relayNonce, relayedCode, signIn, consumeRelay, showNotification])

  // The relay address that never loads is not waited for once the backend is known to be unreachable.
  const googleWaiting = relayNonce !== null || (relayUrl === undefined && !unreachable)

  async function startGoogleSignIn() {
    if (typeof relayUrl !== "string") return
    const nonce = crypto.randomUUID()
    try {
      const result = await withoutNavigation(() => signIn("google", { redirectTo: `${relayUrl}?nonce=${nonce}` }))
      if (result.redirect) {
        finishing.current = null
        setRelayNonce(nonce)
        await opener.openUrl(result.redirect.toString())
      }
    } catch {
      showNotification("error", "Couldn't start Google sign-in. Try again.")
    }
  }

  async function sendEmailCode(event: FormEvent<HTMLFormElement>) {
    event.preventDefault()
    const address = String(new FormData(event.currentTarget).get("email") ?? "")
    if (unreachable) return
    const attempt = ++emailAttempt.current
    setSubmitting(true)
    try {
      await withinTime(signIn("email-otp", { email: address }), emailStepWaitMs)
      if (attempt !== emailAttempt.current) return
      setEmail(address)
      setCode("")
      setStep("code")
    } catch {
      if (attempt !== emailAttempt.current) return
      showNotification("error", "Couldn't send a code to that email. Try again.")
    }
    setSubmitting(false)
  }

  async function verifyEmailCode(entered: string) {
    if (unreachable) return
    const attempt = ++emailAttempt.current
    setSubmitting(true)
    setCodeError(false)
    try {
      await withinTime(signIn("email-otp", { email, code: entered }), emailStepWaitMs)
    } catch {
      if (attempt !== emailAttempt.current) return
      setSubmitting(false)
      setCodeError(true)
      showNotification("error", "That code didn't work. Check it and try again.")
    }
  }

  return (
    <Modal isOpen={isOpen} onClose={onClose} size="s">
      <div className="flex flex-col items-center gap-6 py-2">
        <img src={appIcon} alt="Vellora" className="size-16" />
        {step === "email" ? (
          <h2 className="text-xl font-semibold text-main">Login or sign up</h2>
        ) : (
          <div className="flex flex-col items-center gap-1 text-center">
            <h2 className="text-xl font-semibold text-main">Check your email</h2>
            <p className="text-sm text-secondary">
              We sent a verification code to <span className="text-main">{email}</span>
            </p>
          </div>
        )}
        {unreachable && (
          <p role="alert" className="text-center text-sm text-red-600">
            {unreachableText}
          </p>
        )}
        {step === "email" ? (
          <div className="flex w-full flex-col gap-4">
            <Button
              variant="secondary"
              size="l"
              fullWidth
              icon="google-logo"
              disabled={googleWaiting || typeof relayUrl !== "string"}
              onClick={() => void startGoogleSignIn()}
            >
              {googleWaiting ? "Waiting for browser…" : "Continue with Google"}
            </Button>
            <div className="flex items-center gap-3 text-sm text-secondary">
              <span className="h-px flex-1 bg-neutral-200 dark:bg-neutral-700" />
              or
              <span className="h-px flex-1 bg-neutral-200 dark:bg-neutral-700" />
            </div>
            <form className="flex flex-col gap-3" onSubmit={(event) => void sendEmailCode(event)}>
              <TextField name="email" type="email" required size="l" fullWidth placeholder="you@example.com" aria-label="Email" />
              <Button type="submit" variant="inverse" size="l" fullWidth loading={submitting}>
                Continue with email
              </Button>
            </form>
          </div>
        ) : (
          <form
            className="flex w-full flex-col gap-4"
            onSubmit={(event) => {
              event.preventDefault()
              void verifyEmailCode(code)
            }}
          >
            <CodeInput
              value={code}
              length={signInCodeLength}
              disabled={submitting}
              error={codeError}
              onChange={(next) => {
                setCode(next)
                setCodeError(false)
              }}
              onComplete={(full) => void verifyEmailCode(full)}
            />
            <div className="flex gap-2">
              <Button
                variant="secondary"
                size="l"
                icon="chevron-left"
                title="Back"
                onClick={() => {
                  setStep("email")
                  setCode("")
                  setCodeError(false)
                }}
              />
              <Button type="submit" variant="inverse" size="l" fullWidth loading={submitting} disabled={code.length < signInCodeLength}>
                Continue with email
              </Button>
            </div>
          </form>
        )}
      </div>
    </Modal>
  )
}
