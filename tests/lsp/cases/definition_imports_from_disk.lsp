# A library that only exists on disk is read by the scan of referenced files before the request; once it
# is removed, the next request finds nothing.
file lib.qui export function f() {}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/main.qui","version":1,"text":"import { f as g } from \"lib.qui\"\ng()"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/main.qui","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":{"textDocument":{"uri":"file://{dir}/main.qui"},"position":{"line":1,"character":0}}}
< {"id":2,"jsonrpc":"2.0","result":{"range":{"end":{"character":17,"line":0},"start":{"character":16,"line":0}},"uri":"file://{dir}/lib.qui"}}
rm lib.qui
> {"jsonrpc":"2.0","id":3,"method":"textDocument/definition","params":{"textDocument":{"uri":"file://{dir}/main.qui"},"position":{"line":1,"character":0}}}
< {"id":3,"jsonrpc":"2.0","result":null}
