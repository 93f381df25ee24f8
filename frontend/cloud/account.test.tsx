import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react"
import userEvent from "@testing-library/user-event"
import { getFunctionName } from "convex/server"
import { ConvexError } from "convex/values"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { provideResizeObserver } from "../shell/testing/layout"
import { Avatar, avatarInitial } from "./Avatar"

provideResizeObserver()
afterEach(cleanup)

const backend = vi.hoisted(() => ({
  user: null as null | { _id: string; name: string; email: string; avatar: string | null; avatarColorIndex: number },
  calls: [] as [string, unknown][],
  mutation: vi.fn(async (_name: string, _args: unknown): Promise<unknown> => null),
  signOut: vi.fn(async () => {}),
  uploads: [] as { path: unknown; resolve: (url: string) => void; reject: (error: unknown) => void }[],
  chosen: [] as string[],
  notifications: [] as [string, string, unknown][],
}))
vi.mock("./backend", async (original) => ({
  ...(await original<typeof import("./backend")>()),
  useAuthActions: () => ({ signIn: vi.fn(), signOut: backend.signOut }),
  useBackendMutation: (reference: unknown) => (args: unknown) => {
    const name = getFunctionName(reference as never)
    backend.calls.push([name, args])
    return backend.mutation(name, args)
  },
  useBackendAction: (reference: unknown) => (args: unknown) => {
    backend.calls.push([getFunctionName(reference as never), args])
    return Promise.resolve(null)
  },
}))
vi.mock("./user", () => ({
  useCurrentUser: () => backend.user,
  useUserRole: () => ({ user: backend.user, isVisitor: backend.user === null, isUser: backend.user !== null }),
}))
vi.mock("./upload", async (original) => ({
  ...(await original<typeof import("./upload")>()),
  uploadResourceFile: (source: unknown) =>
    new Promise<string>((resolve, reject) => {
      backend.uploads.push({ path: source, resolve, reject })
    }),
}))
vi.mock("../framework", async (original) => ({ ...(await original<typeof import("../framework")>()), dialog: { open: vi.fn(async () => backend.chosen) } }))
vi.mock("../shell/notification", () => ({
  useNotification: () => ({ showNotification: (type: string, title: string, options: unknown) => backend.notifications.push([type, title, options]) }),
}))
const { AccountPanel } = await import("./AccountPanel")
const { FeedbackDialog } = await import("./FeedbackDialog")

beforeEach(() => {
  backend.user = { _id: "u1", name: "Ada", email: "ada@example.com", avatar: null, avatarColorIndex: 0 }
  backend.calls = []
  backend.mutation.mockReset()
  backend.mutation.mockResolvedValue(null)
  backend.signOut.mockClear()
  backend.uploads = []
  backend.chosen = []
  backend.notifications = []
})

describe("Avatar", () => {
  it.each([
    ["ada", "A"],
    ["  émile ", "É"],
    ["", "N"],
    ["   ", "N"],
  ])("shows the initial of %j as %s", (name, initial) => {
    expect(avatarInitial(name)).toBe(initial)
    render(<Avatar name={name} />)
    expect(screen.getByText(initial)).toBeTruthy()
  })
})

describe("AccountPanel", () => {
  const saveButton = () => screen.queryByRole("button", { name: "Save changes" })

  it("offers saving only for a real change and never during an upload, then saves what was typed", async () => {
    const user = userEvent.setup()
    const onClose = vi.fn()
    render(<AccountPanel onClose={onClose} />)
    const name = screen.getByLabelText("Name") as HTMLInputElement
    expect(name.value).toBe("Ada")
    expect((screen.getByLabelText("Email") as HTMLInputElement).disabled).toBe(true)
    expect(saveButton()).toBeNull()
    await user.type(name, "x")
    expect(saveButton()).toBeTruthy()
    await user.type(name, "{Backspace}")
    expect(saveButton()).toBeNull()

    await user.type(name, " L.")
    const picker = document.querySelector("[data-slot=avatar-picker]") as HTMLInputElement
    expect(picker.accept).toBe("image/png,image/jpeg")
    URL.createObjectURL = vi.fn(() => "blob:preview")
    URL.revokeObjectURL = vi.fn()
    fireEvent.change(picker, { target: { files: [new File(["png"], "me.png", { type: "image/png" })] } })
    await waitFor(() => expect(backend.uploads).toHaveLength(1))
    expect(saveButton()).toBeNull()
    expect(screen.getByRole("button", { name: "Uploading..." })).toBeTruthy()
    await act(async () => backend.uploads[0].resolve("https://files.example/me.png"))
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:preview")
    await user.click(saveButton()!)
    expect(backend.calls).toContainEqual(["users:updateProfile", { name: "Ada L.", avatar: "https://files.example/me.png" }])
    await waitFor(() => expect(backend.notifications.map(([, title]) => title)).toEqual(["Settings updated successfully"]))
  })

  it("keeps the typed values when saving fails, and a failed avatar upload empties the avatar", async () => {
    const user = userEvent.setup()
    backend.mutation.mockRejectedValue(new Error("offline"))
    vi.spyOn(console, "error").mockImplementation(() => {})
    backend.user = { ...backend.user!, avatar: "https://files.example/old.png" }
    render(<AccountPanel onClose={() => {}} />)
    URL.createObjectURL = vi.fn(() => "blob:preview")
    URL.revokeObjectURL = vi.fn()
    fireEvent.change(document.querySelector("[data-slot=avatar-picker]")!, { target: { files: [new File(["x"], "bad.png", { type: "image/png" })] } })
    await waitFor(() => expect(backend.uploads).toHaveLength(1))
    await act(async () => backend.uploads[0].reject(new Error("403")))
    expect(console.error).toHaveBeenCalledWith("Failed to upload image:", expect.any(Error))
    expect(screen.getByRole("button", { name: "Upload" })).toBeTruthy()
    await user.click(saveButton()!)
    expect(backend.calls).toContainEqual(["users:updateProfile", { name: "Ada", avatar: null }])
    await waitFor(() => expect(backend.notifications.map(([, title]) => title)).toEqual(["Couldn't save your changes. Try again."]))
    expect(saveButton()).toBeTruthy()
  })

  it("shows the e-mail's initial for an account without a name, and logs out after the confirmation", async () => {
    const user = userEvent.setup()
    backend.user = { ...backend.user!, name: "", email: "zed@example.com" }
    const onClose = vi.fn()
    render(<AccountPanel onClose={onClose} />)
    expect(screen.getByText("Z")).toBeTruthy()
    await user.click(screen.getByRole("button", { name: "Log Out" }))
    expect(screen.getByText("You will need to log back in to access any AI features.")).toBeTruthy()
    await user.click(screen.getByRole("button", { name: "Log out" }))
    await waitFor(() => expect(onClose).toHaveBeenCalled())
    expect(backend.signOut).toHaveBeenCalledTimes(1)
  })
})

describe("FeedbackDialog", () => {
  const submit = () => screen.getByRole("button", { name: "Submit" }) as HTMLButtonElement

  it("sends a request with its finished attachments, and an empty message with one of them", async () => {
    const user = userEvent.setup()
    backend.chosen = ["/home/ada/shot.png", "/home/ada/notes.txt", "/home/ada/clip.mp4"]
    const onClose = vi.fn()
    render(<FeedbackDialog isOpen type="report_issue" onClose={onClose} />)
    const text = await screen.findByLabelText("Report Issue")
    await user.type(text, "   ")
    expect(submit().disabled).toBe(true)
    await user.click(screen.getByRole("button", { name: "Add attachment" }))
    await waitFor(() => expect(backend.uploads).toHaveLength(2))
    expect(backend.notifications).toContainEqual(["error", "Some files can't be attached", { subtitle: "1 of 3 aren't images or videos." }])
    expect(screen.getByLabelText("Attaching shot.png")).toBeTruthy()
    await act(async () => backend.uploads[0].resolve("https://files.example/shot.png"))
    expect(submit().disabled).toBe(true) // the video still uploads
    await act(async () => backend.uploads[1].resolve("https://files.example/clip.mp4"))
    await user.click(submit())
    expect(backend.calls.find(([name]) => name === "userRequests:createRequest")?.[1]).toEqual({
      type: "report_issue",
      message: "",
      attachments: [
        { url: "https://files.example/shot.png", type: "image", name: "shot.png" },
        { url: "https://files.example/clip.mp4", type: "file", name: "clip.mp4" },
      ],
    })
    await waitFor(() => expect(onClose).toHaveBeenCalled())
    expect(backend.calls.some(([name]) => name === "helpers/r2:deleteUploads")).toBe(false)
  })

  it("holds ten attachments at most, deletes the uploads on cancel, and caps the message", async () => {
    const user = userEvent.setup()
    backend.chosen = Array.from({ length: 12 }, (_, index) => `/pictures/p${index}.jpg`)
    const onClose = vi.fn()
    render(<FeedbackDialog isOpen type="request_feature" onClose={onClose} />)
    await user.click(await screen.findByRole("button", { name: "Add attachment" }))
    await waitFor(() => expect(backend.uploads).toHaveLength(10))
    expect(backend.notifications).toContainEqual(["alert", "You can attach up to 10 files", undefined])
    expect((screen.getByRole("button", { name: "Add attachment" }) as HTMLButtonElement).disabled).toBe(true)
    await act(async () => backend.uploads[0].resolve("https://files.example/p0.jpg"))
    fireEvent.change(screen.getByLabelText("Request a feature"), { target: { value: "x".repeat(5001) } })
    expect((screen.getByLabelText("Request a feature") as HTMLTextAreaElement).value).toHaveLength(5000)
    await user.click(screen.getByRole("button", { name: "Cancel" }))
    expect(onClose).toHaveBeenCalled()
    expect(backend.calls).toContainEqual(["helpers/r2:deleteUploads", { urls: ["https://files.example/p0.jpg"] }])
    // An upload that finishes after the cancel is deleted at once.
    await act(async () => backend.uploads[1].resolve("https://files.example/p1.jpg"))
    expect(backend.calls).toContainEqual(["helpers/r2:deleteUploads", { urls: ["https://files.example/p1.jpg"] }])
  })

  it("lets a visitor send text only, and shows the backend's own text or the generic line on failure", async () => {
    const user = userEvent.setup()
    backend.user = null
    backend.mutation.mockRejectedValueOnce(new ConvexError("Too many requests today")).mockRejectedValueOnce(new Error("socket closed"))
    render(<FeedbackDialog isOpen type="report_issue" onClose={() => {}} />)
    const add = screen.getByRole("button", { name: "Add attachment" }) as HTMLButtonElement
    expect(add.disabled).toBe(true)
    await user.hover(document.querySelector("[data-slot=add-attachment]")!)
    expect(await screen.findByText("Login to attach files")).toBeTruthy()
    await user.type(await screen.findByLabelText("Report Issue"), "It crashes")
    await user.keyboard("{Control>}{Enter}{/Control}")
    expect((await screen.findByRole("alert")).textContent).toBe("Too many requests today")
    await user.click(submit())
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Something went wrong. Please try again."))
    expect(backend.calls.filter(([name]) => name === "userRequests:createRequest").map(([, args]) => args)).toEqual([
      { type: "report_issue", message: "It crashes", attachments: [] },
      { type: "report_issue", message: "It crashes", attachments: [] },
    ])
  })
})
