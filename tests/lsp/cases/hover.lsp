# Hover: a predefined variable, a built-in call, a named argument, a documented variable, a plot method, nothing.
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":1,"text":"a = top_left"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":6}}}
< {"id":2,"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"```qui\ntop_left: string = \"top_left\"\n```"},"range":{"end":{"character":12,"line":0},"start":{"character":4,"line":0}}}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":2},"contentChanges":[{"text":"r = rect(size = (1, 1))"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":2}}
> {"jsonrpc":"2.0","id":3,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":5}}}
< {"id":3,"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"```qui\nrect(...)\n```\n\n{any}[Documentation]({docs}/QuiVane/en/docs/topics/interface-reference.html#rect)"},"range":{"end":{"character":8,"line":0},"start":{"character":4,"line":0}}}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":3},"contentChanges":[{"text":"r = rect(size = (80, 60))"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":3}}
> {"jsonrpc":"2.0","id":4,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":10}}}
< {"id":4,"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"**size** — `(length | auto, length | auto)`{any}[Documentation]({docs}/QuiVane/en/docs/topics/interface-reference.html#rect)"},"range":{"end":{"character":13,"line":0},"start":{"character":9,"line":0}}}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":4},"contentChanges":[{"text":"## @type {number}\nx = 1"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":4}}
> {"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":1,"character":0}}}
< {"id":5,"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"**x** number\n\n"},"range":{"end":{"character":1,"line":1},"start":{"character":0,"line":1}}}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":5},"contentChanges":[{"text":"p = plot(size = (80, 60))\np.line"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":5}}
> {"jsonrpc":"2.0","id":6,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":1,"character":3}}}
< {"id":6,"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"```qui\nplot.line(...)\n```\n\n{any}[Documentation]({docs}/QuiVane/en/docs/topics/interface-reference.html#plot-line)"},"range":{"end":{"character":6,"line":1},"start":{"character":2,"line":1}}}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":6},"contentChanges":[{"text":"a  b"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_NAME","data":{"code":"E_NAME","from":0,"message":"Unknown name a","severity":"error","to":1},"message":"Unknown name a","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"},{"code":"E_NAME","data":{"code":"E_NAME","from":3,"message":"Unknown name b","severity":"error","to":4},"message":"Unknown name b","range":{"end":{"character":4,"line":0},"start":{"character":3,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":6}}
> {"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":2}}}
< {"id":7,"jsonrpc":"2.0","result":null}
