// The server end of a WebSocket (RFC 6455) over a socket that an HTTP server handed over on "upgrade":
// text messages in and out, pings answered, no extensions. Enough for the stand-in's sync route.
import { createHash } from "node:crypto"

const acceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
// Larger messages close the connection: nothing the program sends comes near it.
const maxMessageBytes = 16 * 1024 * 1024

/** Answers the upgrade request; null (and the socket closed) when it is no WebSocket handshake. */
export function acceptWebSocket(request, socket, { onMessage, onClose }) {
  const key = request.headers["sec-websocket-key"]
  if (request.headers.upgrade?.toLowerCase() !== "websocket" || typeof key !== "string") {
    socket.end("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n")
    return null
  }
  const accept = createHash("sha1").update(key + acceptGuid).digest("base64")
  socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`)
  socket.setNoDelay(true)

  let buffered = Buffer.alloc(0)
  let fragments = []
  let fragmentBytes = 0
  let closed = false

  function frame(opcode, payload) {
    const length = payload.length
    const head = length < 126 ? Buffer.alloc(2) : length < 65536 ? Buffer.alloc(4) : Buffer.alloc(10)
    head[0] = 0x80 | opcode
    if (length < 126) {
      head[1] = length
    } else if (length < 65536) {
      head[1] = 126
      head.writeUInt16BE(length, 2)
    } else {
      head[1] = 127
      head.writeBigUInt64BE(BigInt(length), 2)
    }
    return Buffer.concat([head, payload])
  }

  const connection = {
    send(text) {
      if (!closed) socket.write(frame(0x1, Buffer.from(text, "utf8")))
    },
    close(code = 1000, reason = "") {
      if (closed) return
      const body = Buffer.alloc(2 + Buffer.byteLength(reason))
      body.writeUInt16BE(code, 0)
      body.write(reason, 2)
      socket.write(frame(0x8, body))
      finish()
      socket.end()
    },
  }

  function finish() {
    if (closed) return
    closed = true
    onClose?.()
  }

  // Takes the complete frames at the front of the buffer; answers false once the connection is done.
  function takeFrames() {
    for (;;) {
      if (buffered.length < 2) return true
      const fin = (buffered[0] & 0x80) !== 0
      const opcode = buffered[0] & 0x0f
      const masked = (buffered[1] & 0x80) !== 0
      let length = buffered[1] & 0x7f
      let offset = 2
      if (length === 126) {
        if (buffered.length < 4) return true
        length = buffered.readUInt16BE(2)
        offset = 4
      } else if (length === 127) {
        if (buffered.length < 10) return true
        const long = buffered.readBigUInt64BE(2)
        if (long > BigInt(maxMessageBytes)) return connection.close(1009, "message too large"), false
        length = Number(long)
        offset = 10
      }
      if (!masked) return connection.close(1002, "client frames must be masked"), false
      if (length > maxMessageBytes) return connection.close(1009, "message too large"), false
      if (buffered.length < offset + 4 + length) return true
      const mask = buffered.subarray(offset, offset + 4)
      const payload = Buffer.from(buffered.subarray(offset + 4, offset + 4 + length))
      for (let index = 0; index < payload.length; index += 1) payload[index] ^= mask[index & 3]
      buffered = buffered.subarray(offset + 4 + length)

      if (opcode === 0x8) {
        connection.close()
        return false
      }
      if (opcode === 0x9) {
        socket.write(frame(0xa, payload))
        continue
      }
      if (opcode === 0xa) continue
      if (opcode !== 0x0 && opcode !== 0x1 && opcode !== 0x2) return connection.close(1002, "unknown opcode"), false
      fragments.push(payload)
      fragmentBytes += payload.length
      if (fragmentBytes > maxMessageBytes) return connection.close(1009, "message too large"), false
      if (!fin) continue
      const message = Buffer.concat(fragments).toString("utf8")
      fragments = []
      fragmentBytes = 0
      onMessage(message)
      if (closed) return false
    }
  }

  socket.on("data", (chunk) => {
    if (closed) return
    buffered = buffered.length === 0 ? chunk : Buffer.concat([buffered, chunk])
    takeFrames()
  })
  socket.on("close", finish)
  socket.on("error", finish)
  return connection
}
