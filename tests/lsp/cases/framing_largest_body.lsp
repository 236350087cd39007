# A body of exactly 16,777,216 bytes is read and parsed.
>raw Content-Length: 16777216\r\n\r\n{"jsonrpc":"2.0","id":1,"method":"shutdown","params":"\*16777160{a}"}
< {"id":1,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0
