# The configuration handshake: the server registers for configuration changes, asks for its settings and
# holds every method message until the answer is in; then it publishes and handles the held ones in order.
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"workspace":{"configuration":true,"didChangeConfiguration":{"dynamicRegistration":true}}}}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":1,"text":"x = 1;"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":1}}
# initialized with an id: the server's own requests come first, then the answer
> {"jsonrpc":"2.0","id":5,"method":"initialized","params":{}}
< {"id":"quivane/register","jsonrpc":"2.0","method":"client/registerCapability","params":{"registrations":[{"id":"quivane-configuration","method":"workspace/didChangeConfiguration"}]}}
< {"id":"quivane/configuration","jsonrpc":"2.0","method":"workspace/configuration","params":{"items":[{"section":"quivane"}]}}
< {"id":5,"jsonrpc":"2.0","result":null}
# held: no answer yet
> {"jsonrpc":"2.0","id":2,"method":"shutdown"}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/b.qui","text":"y = 2"}}}
# answers to other requests are handled at once and change nothing
> {"jsonrpc":"2.0","id":"quivane/register","result":null}
> {"jsonrpc":"2.0","id":"quivane/configuration","result":[]}
# the answer publishes first (only a.qui is open), then the held messages run in arrival order
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":1}}
< {"id":2,"jsonrpc":"2.0","result":null}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/b.qui","version":null}}
# a configuration change from a client that can answer: asked again, published, and waited for
> {"jsonrpc":"2.0","method":"workspace/didChangeConfiguration","params":{"settings":{"quivane":{"language":"zh"}}}}
< {"id":"quivane/configuration","jsonrpc":"2.0","method":"workspace/configuration","params":{"items":[{"section":"quivane"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/b.qui","version":null}}
> {"jsonrpc":"2.0","id":3,"method":"shutdown"}
> {"jsonrpc":"2.0","id":"quivane/configuration","error":{"code":-32603,"message":"no settings"}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/b.qui","version":null}}
< {"id":3,"jsonrpc":"2.0","result":null}
# a late, repeated answer is applied again
> {"jsonrpc":"2.0","id":"quivane/configuration","result":[{"language":"zh-CN"}]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/b.qui","version":null}}
> {"jsonrpc":"2.0","method":"exit"}
status 0
