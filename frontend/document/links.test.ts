import { describe, expect, it } from "vitest"
import { isSafeLinkHref } from "./links"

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
