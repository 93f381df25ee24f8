/**
 * Publishing for the active document: its share state, publish and unpublish, the page style, and the
 * pushes of every change to the published copy. The editor provider calls it with the active path.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from "react"
import { getOpenDocument, onShareMarkerChange } from "../document"
import type { ShareState } from "../editor/EditorProvider"
import { useNotification } from "../shell/notification"
import { displayName } from "../shell/fileKind"
import { useBackendAction, useBackendAuth, useBackendMutation } from "./backend"
import { backendApi } from "./backendApi"
import { createShareSyncQueue, defaultPageStyle, normalizePageStyle, stripLocalImages, uploadLocalImages, type PageStyle, type ShareSyncQueue } from "./shareSync"
import { forgetUploadMemo } from "./upload"

/** A document's settled share: its copy's identifier and page style, or null when it has none. */
export interface ResolvedShare {
  readonly docId: string
  readonly pageStyle: PageStyle
}

export interface ShareSyncOptions {
  readonly activePath: string | null
  /** The published content of a path (its document without pending suggestions), or null without an editor view. */
  readonly getPublishedDoc: (path: string) => string | null
}

const api = {
  publishDoc: backendApi.publicDocs.publishDoc,
  unpublishDoc: backendApi.publicDocs.unpublishDoc,
  syncDoc: backendApi.publicDocs.syncDoc,
  setPageStyle: backendApi.publicDocs.setPageStyle,
  getImageUploadUrl: backendApi.publicDocs.getImageUploadUrl,
}

function errorSubtitle(error: unknown): string {
  return error instanceof Error ? error.message : "Check your connection."
}

export function useShareSync({ activePath, getPublishedDoc }: ShareSyncOptions): ShareState {
  const { showNotification } = useNotification()
  const publishDoc = useBackendMutation(api.publishDoc)
  const unpublishDoc = useBackendMutation(api.unpublishDoc)
  const syncDoc = useBackendMutation(api.syncDoc)
  const setPageStyle = useBackendMutation(api.setPageStyle)
  const getImageUploadUrl = useBackendAction(api.getImageUploadUrl)
  // Signed out, a published document's changes are not pushed (the backend would refuse each one); the
  // active document's copy catches up once someone signs in.
  const { isAuthenticated } = useBackendAuth()
  const signedIn = useRef(isAuthenticated)
  signedIn.current = isAuthenticated

  // The queue lives as long as the hook and reaches the newest backend functions through this ref.
  const latest = useRef({ syncDoc, getImageUploadUrl, showNotification, getPublishedDoc })
  latest.current = { syncDoc, getImageUploadUrl, showNotification, getPublishedDoc }

  const [shareState, setShareState] = useState<{ readonly path: string; readonly value: ResolvedShare | null } | null>(null)
  const [busy, setBusy] = useState(false)
  const busyRef = useRef(false)
  // docId → the open document that owns the copy: of two files carrying one record, the first resolved keeps it.
  const claims = useRef(new Map<string, string>())

  const resolveShare = useCallback((path: string): ResolvedShare | null | undefined => {
    const marker = getOpenDocument(path)?.getShareMarker()
    if (marker === undefined) return undefined
    if (marker === null) return null
    const owner = claims.current.get(marker.docId)
    if (owner !== undefined && owner !== path && getOpenDocument(owner)?.getShareMarker()?.docId === marker.docId) return null
    claims.current.set(marker.docId, path)
    return { docId: marker.docId, pageStyle: normalizePageStyle(marker.pageStyle) }
  }, [])

  const releaseShare = useCallback((path: string) => {
    for (const [docId, owner] of claims.current) if (owner === path) claims.current.delete(docId)
    getOpenDocument(path)?.setShareMarker(null)
    setShareState((state) => (state?.path === path ? { path, value: null } : state))
  }, [])

  const queueRef = useRef<ShareSyncQueue | null>(null)
  queueRef.current ??= createShareSyncQueue({
    push: async ({ docId, name, content }) => {
      const { syncDoc, getImageUploadUrl } = latest.current
      return syncDoc({ docId, name, content: await uploadLocalImages(content, docId, getImageUploadUrl) })
    },
    onUnpublished: (path) => releaseShare(path),
    onFailed: () => latest.current.showNotification("error", "Couldn't update the shared copy", { subtitle: "It will try again with your next edit." }),
  })
  const queue = queueRef.current

  const scheduleShareSync = useCallback(
    (path: string, docId: string) => {
      if (signedIn.current) queue.schedule({ path, docId, name: displayName(path), getContent: () => latest.current.getPublishedDoc(path) })
    },
    [queue],
  )

  useEffect(() => {
    if (activePath === null) return
    const path = activePath
    const refresh = () => {
      const value = resolveShare(path)
      if (value === undefined) return
      setShareState({ path, value })
      if (value) scheduleShareSync(path, value.docId)
    }
    refresh()
    const unsubscribe = onShareMarkerChange((changed) => {
      if (changed === path) refresh()
    })
    return () => {
      unsubscribe()
      void queue.flush(path)
    }
  }, [activePath, isAuthenticated, queue, resolveShare, scheduleShareSync])

  const activeShare = activePath !== null && shareState?.path === activePath ? shareState.value : undefined

  const runShareStep = useCallback(async (step: () => Promise<void>) => {
    busyRef.current = true
    setBusy(true)
    try {
      await step()
    } catch (error) {
      console.error("Share to Web failed:", error)
      latest.current.showNotification("error", "Couldn't share this document", { subtitle: errorSubtitle(error) })
    } finally {
      busyRef.current = false
      setBusy(false)
    }
  }, [])

  const setShared = useCallback(
    (shared: boolean) => {
      if (activePath === null || busyRef.current || activeShare === undefined) return
      const path = activePath
      const current = activeShare
      void runShareStep(async () => {
        if (!shared) {
          queue.forget(path)
          if (current) {
            await unpublishDoc({ docId: current.docId })
            forgetUploadMemo(current.docId)
          }
          releaseShare(path)
          return
        }
        const name = displayName(path)
        const content = latest.current.getPublishedDoc(path) ?? "{}"
        // The resolved share, not the file's raw marker: a duplicate whose record another open file has
        // claimed gets a copy of its own instead of overwriting that file's copy.
        const first = (await publishDoc({ ...(current ? { docId: current.docId } : {}), name, content: await stripLocalImages(content) })) as { docId: string }
        const docId = first.docId
        claims.current.set(docId, path)
        getOpenDocument(path)?.setShareMarker({ docId, path })
        setShareState({ path, value: { docId, pageStyle: defaultPageStyle } })
        await publishDoc({ docId, name, content: await uploadLocalImages(content, docId, latest.current.getImageUploadUrl) })
        queue.markSynced(path, content)
      })
    },
    [activePath, activeShare, publishDoc, unpublishDoc, queue, releaseShare, runShareStep],
  )

  const setSharePageStyle = useCallback(
    (style: string) => {
      if (activePath === null) return
      const handle = getOpenDocument(activePath)
      const marker = handle?.getShareMarker()
      if (!handle || !marker) return
      const old = normalizePageStyle(marker.pageStyle)
      if (style === old) return
      handle.setShareMarker({ ...marker, pageStyle: style })
      setPageStyle({ docId: marker.docId, pageStyle: style }).catch((error: unknown) => {
        console.error("Failed to change the page style:", error)
        const now = handle.getShareMarker()
        if (now && now.docId === marker.docId && now.pageStyle === style) handle.setShareMarker({ ...now, pageStyle: old })
        latest.current.showNotification("error", "Couldn't change the page style", { subtitle: "Check your connection." })
      })
    },
    [activePath, setPageStyle],
  )

  const dropShare = useCallback(() => {
    if (activePath === null) return
    queue.forget(activePath)
    releaseShare(activePath)
  }, [activePath, queue, releaseShare])

  const notifyDocumentChanged = useCallback(
    (path: string) => {
      const share = resolveShare(path)
      if (share) scheduleShareSync(path, share.docId)
    },
    [resolveShare, scheduleShareSync],
  )

  const flushDocumentSync = useCallback((path: string) => void queue.flush(path), [queue])

  return useMemo(
    () => ({
      isShared: Boolean(activeShare),
      isShareBusy: busy || (activePath !== null && activeShare === undefined),
      shareDocId: activeShare?.docId ?? null,
      sharePageStyle: activeShare?.pageStyle ?? defaultPageStyle,
      setShared,
      setSharePageStyle,
      dropShare,
      notifyDocumentChanged,
      flushDocumentSync,
    }),
    [activeShare, busy, activePath, setShared, setSharePageStyle, dropShare, notifyDocumentChanged, flushDocumentSync],
  )
}
