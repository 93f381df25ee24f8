import { useEffect, useRef, useState } from "react"
import { Button } from "../shell/Button"
import { Icon } from "../shell/Icon"
import { useNotification } from "../shell/notification"
import { TextField } from "../shell/TextField"
import { useAuthActions, useBackendAction, useBackendMutation } from "./backend"
import { backendApi } from "./backendApi"
import { Avatar } from "./Avatar"
import { ConfirmDialog } from "./ConfirmDialog"
import { uploadResourceFile, type GetUploadUrl } from "./upload"
import { useCurrentUser } from "./user"

export interface AvatarUploadProps {
  readonly logo: string | null
  readonly onLogoChange: (logo: string | null) => void
  readonly onUpload: (file: File) => Promise<string>
  readonly onUploadComplete?: (url: string) => void
  readonly onUploadingChange?: (uploading: boolean) => void
  readonly onRemove?: () => void
  readonly name?: string
  readonly title?: string
  readonly subtitle?: string
}

/** An avatar with a picker: the chosen picture shows at once and is uploaded; a delete button removes it. */
export function AvatarUpload({
  logo,
  onLogoChange,
  onUpload,
  onUploadComplete,
  onUploadingChange,
  onRemove,
  name = "?",
  title = "Profile avatar",
  subtitle = "Min. 200×200px, PNG or JPG",
}: AvatarUploadProps) {
  const picker = useRef<HTMLInputElement>(null)
  const [preview, setPreview] = useState<string | null>(null)
  const [uploading, setUploading] = useState(false)

  const setUploadingBoth = (value: boolean) => {
    setUploading(value)
    onUploadingChange?.(value)
  }

  async function chosen(file: File) {
    const local = URL.createObjectURL(file)
    setPreview(local)
    setUploadingBoth(true)
    try {
      const url = await onUpload(file)
      onLogoChange(url)
      onUploadComplete?.(url)
    } catch (error) {
      console.error("Failed to upload image:", error)
      onLogoChange(null)
    } finally {
      URL.revokeObjectURL(local)
      setPreview(null)
      setUploadingBoth(false)
    }
  }

  const open = () => {
    if (!uploading) picker.current?.click()
  }
  return (
    <div className="flex items-center gap-4">
      <button type="button" aria-label={title} className="relative" onClick={open}>
        <Avatar name={name} size="l" src={preview ?? logo} interactive />
        {uploading && (
          <span className="absolute inset-0 flex items-center justify-center rounded-lg bg-black/50 text-white">
            <Icon name="loading" size={18} />
          </span>
        )}
      </button>
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <span className="text-sm font-medium text-main">{title}</span>
        <span className="text-xs text-secondary">{subtitle}</span>
      </div>
      <div className="flex gap-2">
        <Button variant="gray" size="m" loading={uploading} disabled={uploading} onClick={open}>
          {uploading ? "Uploading..." : logo ? "Upload new" : "Upload"}
        </Button>
        {logo && (
          <Button
            variant="gray"
            size="m"
            icon="trash"
            title="Delete"
            className="text-red-500"
            onClick={() => {
              onLogoChange(null)
              if (picker.current) picker.current.value = ""
              onRemove?.()
            }}
          />
        )}
      </div>
      <input
        ref={picker}
        type="file"
        accept="image/png,image/jpeg"
        hidden
        data-slot="avatar-picker"
        onChange={(event) => {
          const file = event.target.files?.[0]
          event.target.value = ""
          if (file) void chosen(file)
        }}
      />
    </div>
  )
}

/** The Account section of Settings: name, avatar and e-mail of the signed-in user, and signing out. */
export function AccountPanel({ onClose }: { readonly onClose: () => void }) {
  const user = useCurrentUser()
  const { signOut } = useAuthActions()
  const { showNotification } = useNotification()
  const updateProfile = useBackendMutation(backendApi.users.updateProfile)
  const getUploadUrl = useBackendAction(backendApi.helpers.r2.getUploadUrl) as unknown as GetUploadUrl
  const storedName = user?.name ?? ""
  const storedAvatar = user?.avatar ?? null
  const [name, setName] = useState(storedName)
  const [avatar, setAvatar] = useState<string | null>(storedAvatar)
  const [saving, setSaving] = useState(false)
  const [uploading, setUploading] = useState(false)
  const [confirming, setConfirming] = useState(false)

  useEffect(() => {
    setName(storedName)
    setAvatar(storedAvatar)
  }, [storedName, storedAvatar])

  const changed = name !== storedName || avatar !== storedAvatar
  async function save() {
    setSaving(true)
    try {
      await updateProfile({ name, avatar })
      showNotification("success", "Settings updated successfully")
    } catch {
      showNotification("error", "Couldn't save your changes. Try again.")
    }
    setSaving(false)
  }

  return (
    <div className="flex flex-col gap-5">
      <AvatarUpload
        logo={avatar}
        onLogoChange={setAvatar}
        name={name || user?.email || ""}
        onUploadingChange={setUploading}
        onUpload={(file) =>
          uploadResourceFile(
            file,
            { fileName: file.name, mediaType: file.type, resources: [{ type: "avatars" }, { type: "user", id: user?._id }] },
            getUploadUrl,
          )
        }
      />
      <TextField id="user-name" label="Name" size="m" placeholder="Enter your name" value={name} onChange={setName} fullWidth />
      <TextField id="user-email" label="Email" size="m" value={user?.email ?? ""} disabled fullWidth readOnly />
      {!uploading && changed && (
        <div>
          <Button variant="inverse" size="m" loading={saving} onClick={() => void save()}>
            Save changes
          </Button>
        </div>
      )}
      <Button variant="gray" size="l" fullWidth className="mt-4 text-red-500" onClick={() => setConfirming(true)}>
        Log Out
      </Button>
      <ConfirmDialog
        open={confirming}
        title="Log out of your account?"
        description="You will need to log back in to access any AI features."
        confirmLabel="Log out"
        cancelLabel="Cancel"
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          setConfirming(false)
          void signOut().then(onClose)
        }}
      />
    </div>
  )
}
