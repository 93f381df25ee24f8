/** A file or folder as the explorer lists it, and as drags and copies between panels carry it. */
export interface TreeNode {
  readonly name: string
  readonly path: string
  readonly isDirectory: boolean
}
