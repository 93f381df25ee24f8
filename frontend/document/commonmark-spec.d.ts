// The CommonMark specification's examples, used by the Markdown reader's tests.
declare module "commonmark-spec" {
  export interface Example {
    readonly markdown: string
    readonly html: string
    readonly section: string
    readonly number: number
  }
  export const text: string
  export const tests: readonly Example[]
}
