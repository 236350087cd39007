# A request the client cancels while it waits (held with the other messages until the configuration answer
# comes) is answered with RequestCancelled (-32800) when its turn comes; the request after it, which is not
# cancelled, is answered; a cancellation of a request already answered changes nothing.
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"workspace":{"configuration":true}}}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","method":"initialized","params":{}}
< {"id":"quivane/configuration","jsonrpc":"2.0","method":"workspace/configuration","params":{"items":[{"section":"quivane"}]}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":1,"text":"x = 1\n"}}}
> {"jsonrpc":"2.0","id":"h1","method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":0}}}
> {"jsonrpc":"2.0","id":3,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":0}}}
> {"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":"h1"}}
> {"jsonrpc":"2.0","id":"quivane/configuration","result":[{"language":"en"}]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":1}}
< {"error":{"code":-32800,"message":"Request cancelled"},"id":"h1","jsonrpc":"2.0"}
< {"id":3,"jsonrpc":"2.0","result":{"contents":{"kind":"plaintext","value":"x \n\n"},"range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}}}}
> {"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":3}}
> {"jsonrpc":"2.0","id":4,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":0}}}
< {"id":4,"jsonrpc":"2.0","result":{"contents":{"kind":"plaintext","value":"x \n\n"},"range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}}}}
> {"jsonrpc":"2.0","id":9,"method":"shutdown"}
< {"id":9,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0
