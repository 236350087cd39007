> {"jsonrpc":"2.0","method":"exit"}
status 1
stderr exit without shutdown
