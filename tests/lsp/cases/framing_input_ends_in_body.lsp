>raw Content-Length: 44\r\n\r\n{"jsonrpc":"2.0","id":1,
close
status 1
stderr failed to fill whole buffer
