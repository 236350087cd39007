# A document that quotes a FIFO: the scan of referenced files opens it without blocking and leaves it
# out, so the publication arrives (the import it cannot read reported) and later requests are answered.
fifo x.qui
fifo y.qcss
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/main.qui","version":1,"text":"import { a } from \"x.qui\""}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_ASSET","data":{"code":"E_ASSET","from":18,"message":"Cannot read resource: {dir}/x.qui","severity":"error","to":25},"message":"Cannot read resource: {dir}/x.qui","range":{"end":{"character":25,"line":0},"start":{"character":18,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/main.qui","version":1}}
> {"jsonrpc":"2.0","id":1,"method":"textDocument/completion","params":{"textDocument":{"uri":"file://{dir}/main.qui"},"position":{"line":0,"character":0}}}
< {"id":1,"jsonrpc":"2.0","result":[{"detail":"string","documentation":{"kind":"markdown","value":"```qui\nauto: string = \"auto\"\n```"},"kind":6,"label":"auto","textEdit":{"newText":"auto","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}}}},"{more}"]}
# the FIFO named directly, as a closed document and as a changed file
> {"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file://{dir}/y.qcss"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/y.qcss"}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_ASSET","data":{"code":"E_ASSET","from":18,"message":"Cannot read resource: {dir}/x.qui","severity":"error","to":25},"message":"Cannot read resource: {dir}/x.qui","range":{"end":{"character":25,"line":0},"start":{"character":18,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/main.qui","version":1}}
> {"jsonrpc":"2.0","method":"workspace/didChangeWatchedFiles","params":{"changes":[{"uri":"file://{dir}/x.qui","type":2},{"uri":7}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_ASSET","data":{"code":"E_ASSET","from":18,"message":"Cannot read resource: {dir}/x.qui","severity":"error","to":25},"message":"Cannot read resource: {dir}/x.qui","range":{"end":{"character":25,"line":0},"start":{"character":18,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/main.qui","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"shutdown"}
< {"id":2,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0
