// The front-end's layers, lowest first. A folder imports only the folders before it; where a lower layer
// shows a piece of a higher one, it defines a slot (a prop, a context or a registry) and app/ fills it.
// The page entries in src/ may import anything.
const layers = ["framework", "shell", "document", "editor", "workspace", "cloud", "app"]
const upper = ["src", "tests"]

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    ...layers.map((layer, index) => ({
      name: `${layer}-imports-only-lower-layers`,
      comment:
        `${layer}/ imports only ${index === 0 ? "packages" : layers.slice(0, index).join(", ")}: ` +
        "offer a slot for the higher layer's piece and fill it in app/",
      severity: "error",
      from: { path: `^${layer}/` },
      to: { path: `^(${[...layers.slice(index + 1), ...upper].join("|")})/` },
    })),
    {
      name: "no-circle-across-folders",
      comment: "an import circle passes through more than one top folder",
      severity: "error",
      from: { path: `^(${[...layers, ...upper].join("|")})/` },
      to: { circular: true, via: { pathNot: "^$1/" } },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: "^(node_modules|dist)/" },
    // Type-only imports bind the layers as much as value imports do.
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".js", ".mjs"] },
  },
}
