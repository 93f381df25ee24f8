import { useEffect, useState } from "react"

function platformOnline(): boolean {
  return typeof navigator === "undefined" || typeof navigator.onLine !== "boolean" ? true : navigator.onLine
}

/** True while the machine is online: the platform's flag (true without one), then its online and offline events. */
export function useOnline(): boolean {
  const [online, setOnline] = useState(platformOnline)
  useEffect(() => {
    const on = () => setOnline(true)
    const off = () => setOnline(false)
    window.addEventListener("online", on)
    window.addEventListener("offline", off)
    setOnline(platformOnline())
    return () => {
      window.removeEventListener("online", on)
      window.removeEventListener("offline", off)
    }
  }, [])
  return online
}
