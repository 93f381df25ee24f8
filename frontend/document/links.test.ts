import { describe, expect, it } from "vitest"
import { isImageSource, isSafeLinkHref } from "./links"

describe("isSafeLinkHref", () => {
  it.each([
    "javascript:alert(1)",
    "JAVASCRIPT:alert(1)",
    "  JaVaScRiPt:alert(1)",
    "java\tscript:alert(1)",
    "java\nscript:alert(1)",
    "jav\r\nascript:alert(1)",
    "\u0000\u0001 javascript:alert(1)",
    "javascript:alert(1)\u0000",
    "vbscript:msgbox(1)",
    "VBScript:msgbox(1)",
    "file:///etc/passwd",
    "FILE://server/share",
    "data:text/html;base64,PHNjcmlwdD4=",
    "data:image/svg+xml;base64,PHN2Zz4=",
    "data:image/png,raw",
    "da\tta:text/html,x",
  ])("refuses %j", (href) => {
    expect(isSafeLinkHref(href)).toBe(false)
  })

  it.each([
    "https://example.com/a?b=c#d",
    "http://example.com",
    "mailto:someone@example.com",
    "tel:+123",
    "#section",
    "notes/plan.md",
    "../up.md",
    "//example.com/x",
    "",
    "data:image/png;base64,AAAA",
    "DATA:IMAGE/JPEG;base64,AAAA",
    "data:image/jpg;base64,AAAA",
    "data:image/gif;base64,AAAA",
    "data:image/webp;base64,AAAA",
    // Entities are decoded before hrefs get here; undecoded, this is only a relative path.
    "javascript&colon;alert(1)",
    "my-javascript:thing",
  ])("accepts %j", (href) => {
    expect(isSafeLinkHref(href)).toBe(true)
  })
})

describe("isImageSource", () => {
  it.each([
    `assets/${"a".repeat(64)}.png`,
    "vellora-asset://localhost/k%2Fa.png",
    "http://vellora-asset.localhost/k%2Fa.png",
    "https://x.test/a.png",
    "HTTP://x.test/a.png",
    "pictures/a b.png",
    "../a.png",
    "/a.png",
    "data:image/png;base64,AAAA",
    "data:image/svg+xml;base64,PHN2Zy8+",
    "data:image/x-icon,raw",
  ])("accepts %j", (src) => {
    expect(isImageSource(src)).toBe(true)
  })

  it.each([
    "javascript:alert(1)",
    "java\tscript:alert(1)",
    " \u0001JAVASCRIPT:alert(1)",
    "vbscript:x",
    "file:///etc/passwd",
    "data:text/html,<script>alert(1)</script>",
    "data:image",
    "blob:https://x.test/1",
    "ftp://x.test/a.png",
    "C:\\pictures\\a.png",
    "",
    "  ",
    null,
    42,
  ])("refuses %j", (src) => {
    expect(isImageSource(src)).toBe(false)
  })
})
