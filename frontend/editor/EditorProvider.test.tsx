import { renderHook } from "@testing-library/react"
import { describe, expect, it, vi } from "vitest"
import { useEditor } from "./EditorProvider"

describe("useEditor", () => {
  it("fails outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {})
    expect(() => renderHook(() => useEditor())).toThrow("useEditor must be used within EditorProvider")
  })
})
