// Runs the local stand-in of the backend until interrupted (at most its lifetime, 8 hours), printing its
// address, for starting the program against it by hand:
//   node tests/backend_standin/run.mjs            → prints http://127.0.0.1:<port>
//   VELLORA_BACKEND_URL=http://127.0.0.1:<port> scripts/run
// Sign a user in: curl -d '{"email":"ada@example.com"}' <address>/test/sign-in gives a code for the
// e-mail "ada@example.com"; or use e-mail sign-in in the program with the code 424242.
import { emailSignInCode, startBackendStandIn } from "./standin.mjs"

const standIn = await startBackendStandIn({ lifetimeMs: 8 * 60 * 60_000, log: (line) => console.error(line) })
console.log(standIn.url)
console.error(`The stand-in of the backend listens at ${standIn.url} (e-mail sign-in code ${emailSignInCode}); Ctrl+C stops it.`)
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => void standIn.close().then(() => process.exit(0)))
