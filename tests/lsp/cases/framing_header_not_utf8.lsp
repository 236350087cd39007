# A header line that is not UTF-8 is skipped up to the next content-length header (here the next line,
# whose body {} is read and dropped like any empty object).
>raw X-Name: \xff\r\nContent-Length: 2\r\n\r\n{}
> {"jsonrpc":"2.0","id":1,"method":"shutdown"}
< {"id":1,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0
stderr LSP header line is not UTF-8; skipped to the next Content-Length header
