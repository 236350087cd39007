# Header blocks: which content lengths count, and what happens to a block without one.
# Blocks without a usable length are dropped, each told in one line on standard error; the next line starts
# a new block, unless a JSON value follows, which is read to its end. A length of more than 64 bits is far
# above the bound: what follows it is skipped up to the next header.
>raw Content-Length: 12abc\r\n\r\n
>raw Content-Length: -5\r\n\r\n
>raw Content-Length : 5\r\n\r\n
>raw  Content-Length: 5\r\n\r\n
>raw Content-Length:\r\n\r\n
>raw Content-Length: +\r\n\r\n
>raw Content-Length: 18446744073709551616\r\n\r\n
# a valid length followed by an invalid one leaves none
>raw Content-Length: 44\r\nContent-Length: x\r\n\r\n
> {"jsonrpc":"2.0","id":1,"method":"shutdown"}
< {"id":1,"jsonrpc":"2.0","result":null}
# any letter case, no blank after the colon, a plus sign, other headers around it
>raw CONTENT-LENGTH: 44\r\n\r\n{"jsonrpc":"2.0","id":2,"method":"shutdown"}
< {"id":2,"jsonrpc":"2.0","result":null}
>raw Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-length:+44\r\nX-Other: 1\r\n\r\n{"jsonrpc":"2.0","id":3,"method":"shutdown"}
< {"id":3,"jsonrpc":"2.0","result":null}
# two lengths: the second counts
>raw Content-Length: 3\r\nContent-Length: 44\r\n\r\n{"jsonrpc":"2.0","id":4,"method":"shutdown"}
< {"id":4,"jsonrpc":"2.0","result":null}
# lines ended by a bare line feed, and a block ended by a line of blanks
>raw Content-Length: 44\n \t \r\n{"jsonrpc":"2.0","id":5,"method":"shutdown"}
< {"id":5,"jsonrpc":"2.0","result":null}
# A block without a length followed by a body: the body is read to the end of its JSON value.
>raw X-Other: 1\r\n\r\n{"jsonrpc":"2.0","id":6,"method":"shutdown"}\r\n\r\n
< {"id":6,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","id":7,"method":"shutdown"}
< {"id":7,"jsonrpc":"2.0","result":null}
# a header line of 65,536 bytes with its line end is still read
>raw X-Pad: \*65527{a}\r\n\r\n
> {"jsonrpc":"2.0","id":8,"method":"shutdown"}
< {"id":8,"jsonrpc":"2.0","result":null}
# non-ASCII text in a header is fine as long as it is UTF-8
>raw X-Name: 图\r\nContent-Length: 44\r\n\r\n{"jsonrpc":"2.0","id":9,"method":"shutdown"}
< {"id":9,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0
stderr LSP Content-Length "12abc" is not a length; dropped\nLSP Content-Length "-5" is not a length; dropped\nLSP header block without Content-Length; dropped\nLSP header block without Content-Length; dropped\nLSP Content-Length "" is not a length; dropped\nLSP Content-Length "+" is not a length; dropped\nLSP message of 18446744073709551616 bytes exceeds 16 MiB; skipped to the next Content-Length header\nLSP Content-Length "x" is not a length; dropped\nLSP header block without Content-Length; read the body to the end of its JSON value\nLSP header block without Content-Length; dropped
