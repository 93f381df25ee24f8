import { useCallback, useLayoutEffect, useMemo, useRef, type ReactNode } from "react"
import { createPortal } from "react-dom"
import { Group, Panel, Separator, useGroupRef, type Layout } from "react-resizable-panels"
import { cn } from "./cn"
import { animateDock, measureSlots } from "./dockAnimation"
import { panelHost, useLayout } from "./layout"
import { dockPanels, dragLabel, panelDefaults, panelInfo, panelsOf, type LayoutNode, type LayoutSplit, type PanelId } from "./layoutTree"

function childPath(path: string, index: number): string {
  return path === "" ? String(index) : `${path}.${index}`
}

function childId(child: LayoutNode, path: string): string {
  return child.type === "leaf" ? child.panel : `split:${path}`
}

// A panel collapsed this far by the user is hidden rather than resized.
const collapsedShare = 0.5

/** One place of the drawn tree: it adopts the panel's host, and while editing it is the drag handle. */
function DockSlot({ panel }: { readonly panel: PanelId }) {
  const { registerSlot, editing, drag, startPanelDrag } = useLayout()
  const slot = useCallback((element: HTMLDivElement | null) => registerSlot(panel, element), [panel, registerSlot])
  const targeted = drag?.target?.kind === "panel" && drag.target.panel === panel
  return (
    <div className="relative h-full w-full" data-dock-slot={panel}>
      <div ref={slot} className="absolute inset-0 overflow-hidden" />
      {editing && (
        <div
          data-dock-handle={panel}
          aria-label={panelInfo[panel].title}
          className={cn(
            "absolute inset-0 z-10 cursor-grab rounded-2xl outline-2 -outline-offset-2 outline-green-500 transition-colors",
            drag?.panel === panel && "bg-green-500/5",
            targeted && "bg-blue-500/10 outline-blue-500",
          )}
          onPointerDown={(event) => {
            event.preventDefault()
            startPanelDrag(panel, event)
          }}
        />
      )}
    </div>
  )
}

function DockSplit({ node, path }: { readonly node: LayoutSplit; readonly path: string }) {
  const { drag, updateSplitSizes, toggleHidden } = useLayout()
  const groupRef = useGroupRef()
  const synced = useRef(false)
  const ids = node.children.map((child, index) => childId(child, childPath(path, index)))
  const total = node.children.reduce((sum, child) => sum + child.size, 0)
  const shares = node.children.map((child) => (total > 0 ? (child.size * 100) / total : 100 / node.children.length))
  const layoutKey = ids.map((id, index) => `${id}=${shares[index]}`).join(",")
  const latest = useRef({ node, ids, shares, drag })
  latest.current = { node, ids, shares, drag }

  // The group follows the tree: whenever the children or their shares change, its layout is set to
  // them, once its panels are the tree's (they register a frame later after a change of children).
  useLayoutEffect(() => {
    synced.current = false
    let frame = 0
    const apply = () => {
      const group = groupRef.current
      const { ids, shares } = latest.current
      const current = group?.getLayout()
      if (!group || !current || Object.keys(current).length !== ids.length || !ids.every((id) => id in current)) {
        frame = requestAnimationFrame(apply)
        return
      }
      group.setLayout(Object.fromEntries(ids.map((id, index) => [id, shares[index]])))
      synced.current = true
    }
    apply()
    return () => cancelAnimationFrame(frame)
  }, [layoutKey, groupRef])

  const layoutChanged = useCallback(
    (layout: Layout, meta: { readonly isUserInteraction: boolean }) => {
      const { node, ids, drag } = latest.current
      if (!synced.current || drag || !meta.isUserInteraction || !ids.every((id) => id in layout)) return
      const percentages = ids.map((id) => layout[id])
      const collapsed = node.children.find((child, index) => child.type === "leaf" && panelInfo[child.panel].hideable && percentages[index] <= collapsedShare)
      if (collapsed?.type === "leaf") {
        toggleHidden(collapsed.panel)
        return
      }
      updateSplitSizes(percentages, node.children.map(panelsOf))
    },
    [toggleHidden, updateSplitSizes],
  )

  const horizontal = node.dir === "row"
  return (
    <Group id={`group:${path}`} groupRef={groupRef} orientation={horizontal ? "horizontal" : "vertical"} onLayoutChanged={layoutChanged} className="h-full w-full">
      {node.children.flatMap((child, index) => {
        const id = ids[index]
        const leafPanel = child.type === "leaf" ? child.panel : null
        const panel = (
          <Panel
            key={id}
            id={id}
            defaultSize={`${shares[index]}%`}
            minSize={leafPanel ? panelDefaults[leafPanel].min : "10%"}
            collapsible={leafPanel !== null && panelInfo[leafPanel].hideable}
            collapsedSize="0%"
          >
            <DockNode node={child} path={childPath(path, index)} />
          </Panel>
        )
        if (index === 0) return [panel]
        return [
          <Separator
            key={`separator:${id}`}
            className={cn("dock-separator group flex shrink-0 items-center justify-center outline-none", horizontal ? "w-1.5" : "h-1.5")}
          >
            <div
              className={cn(
                "rounded-full bg-transparent transition-colors group-data-[separator=active]:bg-blue-500 group-data-[separator=hover]:bg-blue-500",
                horizontal ? "h-10 w-0.5" : "h-0.5 w-10",
              )}
            />
          </Separator>,
          panel,
        ]
      })}
    </Group>
  )
}

function DockNode({ node, path }: { readonly node: LayoutNode; readonly path: string }) {
  return node.type === "leaf" ? <DockSlot panel={node.panel} /> : <DockSplit node={node} path={path} />
}

/** The window's body: the drawn tree of panels, resizable by their separators. */
export function Dock() {
  const { renderTree, registerDock } = useLayout()
  const element = useRef<HTMLDivElement | null>(null)
  const dockRef = useCallback(
    (node: HTMLDivElement | null) => {
      element.current = node
      registerDock(node)
    },
    [registerDock],
  )
  // Taken while the previous tree is still on screen: a change of the drawn tree measures the slots
  // before the new one is committed. A resize by the user has already moved them, so it plays nothing.
  const before = useMemo(() => measureSlots(element.current), [renderTree])
  useLayoutEffect(() => {
    if (element.current) animateDock(element.current, before, panelHost)
  }, [before])
  return (
    <div ref={dockRef} className="relative min-h-0 flex-1" data-slot="dock">
      {renderTree ? (
        <DockNode node={renderTree} path="" />
      ) : (
        <div className="flex h-full items-center justify-center px-6 text-center text-sm text-secondary">
          All panels are hidden — use the layout menu in the title bar to bring one back.
        </div>
      )}
    </div>
  )
}

/** What each dock panel shows. A later part of the frame passes its component here. */
export type PanelContents = Partial<Record<PanelId, ReactNode>>

/**
 * Renders each panel's content once, into the panel's host element, for the page's life: the dock's
 * slots adopt the hosts, so a panel that moves, hides or is maximised keeps its state and scroll.
 */
export function DockPanelHosts({ contents }: { readonly contents: PanelContents }) {
  const hosts = useMemo(() => dockPanels.map((panel) => [panel, panelHost(panel)] as const), [])
  return (
    <>
      {hosts.map(([panel, host]) => (
        <PanelHostPortal key={panel} host={host}>
          {contents[panel] ?? null}
        </PanelHostPortal>
      ))}
    </>
  )
}

function PanelHostPortal({ host, children }: { readonly host: HTMLElement; readonly children: ReactNode }) {
  return createPortal(children, host)
}

const labelOffset = 14

/** The label beside the pointer while a panel is dragged. */
export function DockDragLabel() {
  const { drag } = useLayout()
  if (!drag) return null
  return (
    <div
      data-dock-drag-label=""
      className="pointer-events-none fixed top-0 left-0 z-[200] rounded-lg bg-gray-900 px-2.5 py-1 text-[13px] leading-5 whitespace-nowrap text-white shadow-m"
      style={{ transform: `translate(${drag.x + labelOffset}px, ${drag.y + labelOffset}px)` }}
    >
      {dragLabel(drag.panel, drag.target)}
    </div>
  )
}
