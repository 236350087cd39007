>raw Content-Length: 16777217\r\n\r\n
status 1
stderr LSP message exceeds 16 MiB
