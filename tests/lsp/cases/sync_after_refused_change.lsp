# A change above 16 MiB is refused, and the editor goes on from the text it sent: later ranged changes (an
# undo) apply to a text the server does not have. They are not applied to anything: each gets the one
# diagnostic that says the document must be reopened, and requests on it are refused as on a document that
# is not open. A change that sends the whole text, or opening it again, brings the document back.
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/big.qui","version":1,"text":"x = 1\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/big.qui","version":1}}
>raw Content-Length: 16777317\r\n\r\n{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/big.qui","version":2},"contentChanges":[{"text":"\*16777169{a}"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_TOO_LARGE","data":{"code":"E_TOO_LARGE","from":0,"message":"This document's message is 16 MiB, more than the 16 MiB the language server reads: it is not checked","severity":"error","to":0},"message":"This document's message is 16 MiB, more than the 16 MiB the language server reads: it is not checked","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/big.qui","version":2}}
# the undo, as ranges over the refused text
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/big.qui","version":3},"contentChanges":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":16777169}},"text":"y"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_TOO_LARGE","data":{"code":"E_TOO_LARGE","from":0,"message":"An earlier change of this document was more than the 16 MiB the language server reads: the server no longer has its text. Close and reopen the document to have it checked again","severity":"error","to":0},"message":"An earlier change of this document was more than the 16 MiB the language server reads: the server no longer has its text. Close and reopen the document to have it checked again","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/big.qui","version":3}}
> {"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/big.qui"},"position":{"line":0,"character":0}}}
< {"error":{"code":-32602,"message":"Invalid params: the document file:///t/big.qui is not open"},"id":2,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":3,"method":"textDocument/completion","params":{"textDocument":{"uri":"file:///t/big.qui"},"position":{"line":0,"character":1}}}
< {"error":{"code":-32602,"message":"Invalid params: the document file:///t/big.qui is not open"},"id":3,"jsonrpc":"2.0"}
# a change that sends the whole text (after ranges it makes moot) brings it back
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/big.qui","version":4},"contentChanges":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"text":"z"},{"text":"x = 2\n"},{"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":0}},"text":"y = x\n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/big.qui","version":4}}
> {"jsonrpc":"2.0","id":4,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/big.qui"},"position":{"line":1,"character":0}}}
< {"id":4,"jsonrpc":"2.0","result":{"contents":{"kind":"plaintext","value":"y \n\n"},"range":{"end":{"character":1,"line":1},"start":{"character":0,"line":1}}}}
# refused again, then opened again: in step from the text it opens with
>raw Content-Length: 16777317\r\n\r\n{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/big.qui","version":5},"contentChanges":[{"text":"\*16777169{a}"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_TOO_LARGE","data":{"code":"E_TOO_LARGE","from":0,"message":"This document's message is 16 MiB, more than the 16 MiB the language server reads: it is not checked","severity":"error","to":0},"message":"This document's message is 16 MiB, more than the 16 MiB the language server reads: it is not checked","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/big.qui","version":5}}
> {"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///t/big.qui"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/big.qui"}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/big.qui","version":6,"text":"w = 1\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/big.qui","version":6}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/big.qui","version":7},"contentChanges":[{"range":{"start":{"line":0,"character":4},"end":{"line":0,"character":5}},"text":"q"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_NAME","data":{"code":"E_NAME","from":4,"message":"Unknown name q","severity":"error","to":5},"message":"Unknown name q","range":{"end":{"character":5,"line":0},"start":{"character":4,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/big.qui","version":7}}
> {"jsonrpc":"2.0","id":5,"method":"shutdown"}
< {"id":5,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0
stderr LSP message of 16777317 bytes exceeds 16 MiB; skipped\nLSP message of 16777317 bytes exceeds 16 MiB; skipped
