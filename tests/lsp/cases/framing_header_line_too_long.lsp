# An endless header line is skipped once it passes 64 KiB, without waiting for its end, up to the next
# content-length header.
>raw Content-Length: 2\r\nX-Long: \*70000{a}
> {"jsonrpc":"2.0","id":1,"method":"shutdown"}
< {"id":1,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0
stderr LSP header line exceeds 64 KiB; skipped to the next Content-Length header
