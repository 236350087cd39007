# Document colours of a document: constant colour calls and colour strings where a colour is expected,
# the custom request with the form of each, and presentations written in that form.
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":1,"text":"fill = rgb(255, 0, 0)"}}}
> {"jsonrpc":"2.0","id":2,"method":"quivane/documentColors","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
> {"jsonrpc":"2.0","id":3,"method":"textDocument/colorPresentation","params":{"textDocument":{"uri":"file:///t/a.qui"},"color":{"red":1,"green":0,"blue":0,"alpha":1},"range":{"start":{"line":0,"character":7},"end":{"line":0,"character":21}}}}
> {"jsonrpc":"2.0","id":4,"method":"textDocument/documentColor","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":1}}
<raw Content-Length: 181\r\n\r\n{"id":2,"jsonrpc":"2.0","result":[{"alpha":1.0,"channels":[255.0,0.0,0.0],"format":"constructor","from":7,"mapped":false,"quote":"","rgba":[1.0,0.0,0.0,1.0],"space":"rgb","to":21}]}
< {"id":3,"jsonrpc":"2.0","result":[{"label":"\"#ff0000\"","textEdit":{"newText":"\"#ff0000\"","range":{"end":{"character":21,"line":0},"start":{"character":7,"line":0}}}},{"label":"rgb(255, 0, 0, alpha=1)","textEdit":{"newText":"rgb(255, 0, 0, alpha=1)","range":{"end":{"character":21,"line":0},"start":{"character":7,"line":0}}}},{"label":"hsv(0, 1, 1, alpha=1)","textEdit":{"newText":"hsv(0, 1, 1, alpha=1)","range":{"end":{"character":21,"line":0},"start":{"character":7,"line":0}}}},{"label":"oklch(0.627955, 0.257683, 29.233885, alpha=1)","textEdit":{"newText":"oklch(0.627955, 0.257683, 29.233885, alpha=1)","range":{"end":{"character":21,"line":0},"start":{"character":7,"line":0}}}}]}
< {"id":4,"jsonrpc":"2.0","result":[{"color":{"alpha":1.0,"blue":0.0,"green":0.0,"red":1.0},"range":{"end":{"character":21,"line":0},"start":{"character":7,"line":0}}}]}
# an empty range where no colour stands is written as a call
> {"jsonrpc":"2.0","id":5,"method":"textDocument/colorPresentation","params":{"textDocument":{"uri":"file:///t/a.qui"},"color":{"red":0,"green":0.5,"blue":1,"alpha":0.5},"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}}}}
< {"id":5,"jsonrpc":"2.0","result":[{"label":"\"#0080ff80\"","textEdit":{"newText":"\"#0080ff80\"","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}}}},{"label":"rgb(0, 127.5, 255, alpha=0.5)","textEdit":{"newText":"rgb(0, 127.5, 255, alpha=0.5)","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}}}},{"label":"hsv(210, 1, 1, alpha=0.5)","textEdit":{"newText":"hsv(210, 1, 1, alpha=0.5)","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}}}},{"label":"oklch(0.614123, 0.21139, 256.215222, alpha=0.5)","textEdit":{"newText":"oklch(0.614123, 0.21139, 256.215222, alpha=0.5)","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}}}}]}
# a colour string assigned at the top level, and its presentations in its own quote
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":2},"contentChanges":[{"text":"accent = \"#336699\""}]}}
>+ {"jsonrpc":"2.0","id":6,"method":"textDocument/documentColor","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
> {"jsonrpc":"2.0","id":7,"method":"textDocument/colorPresentation","params":{"textDocument":{"uri":"file:///t/a.qui"},"color":{"red":1,"green":0,"blue":0,"alpha":1},"range":{"start":{"line":0,"character":9},"end":{"line":0,"character":18}}}}
<raw Content-Length: 167\r\n\r\n{"id":6,"jsonrpc":"2.0","result":[{"color":{"alpha":1.0,"blue":0.6,"green":0.4,"red":0.2},"range":{"end":{"character":18,"line":0},"start":{"character":9,"line":0}}}]}
< {"id":7,"jsonrpc":"2.0","result":[{"label":"\"#ff0000\"","textEdit":{"newText":"\"#ff0000\"","range":{"end":{"character":18,"line":0},"start":{"character":9,"line":0}}}},{"label":"\"rgb(255 0 0 / 1)\"","textEdit":{"newText":"\"rgb(255 0 0 / 1)\"","range":{"end":{"character":18,"line":0},"start":{"character":9,"line":0}}}},{"label":"\"hsv(0 1 1 / 1)\"","textEdit":{"newText":"\"hsv(0 1 1 / 1)\"","range":{"end":{"character":18,"line":0},"start":{"character":9,"line":0}}}},{"label":"\"oklch(0.627955 0.257683 29.233885 / 1)\"","textEdit":{"newText":"\"oklch(0.627955 0.257683 29.233885 / 1)\"","range":{"end":{"character":18,"line":0},"start":{"character":9,"line":0}}}}]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":2}}
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":3},"contentChanges":[{"text":"accent = '#336699'"}]}}
> {"jsonrpc":"2.0","id":8,"method":"textDocument/colorPresentation","params":{"textDocument":{"uri":"file:///t/a.qui"},"color":{"red":0.5,"green":0,"blue":0,"alpha":1},"range":{"start":{"line":0,"character":9},"end":{"line":0,"character":18}}}}
< {"id":8,"jsonrpc":"2.0","result":[{"label":"'#800000'","textEdit":{"newText":"'#800000'","range":{"end":{"character":18,"line":0},"start":{"character":9,"line":0}}}},{"label":"'rgb(127.5 0 0 / 1)'","textEdit":{"newText":"'rgb(127.5 0 0 / 1)'","range":{"end":{"character":18,"line":0},"start":{"character":9,"line":0}}}},{"label":"'hsv(0 1 0.5 / 1)'","textEdit":{"newText":"'hsv(0 1 0.5 / 1)'","range":{"end":{"character":18,"line":0},"start":{"character":9,"line":0}}}},{"label":"'oklch(0.375631 0.154141 29.233885 / 1)'","textEdit":{"newText":"'oklch(0.375631 0.154141 29.233885 / 1)'","range":{"end":{"character":18,"line":0},"start":{"character":9,"line":0}}}}]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":3}}
# no colour: a colourless named argument, an f-string, a comment, channels out of range
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":4},"contentChanges":[{"text":"rect(label = \"#336699\")"}]}}
> {"jsonrpc":"2.0","id":9,"method":"textDocument/documentColor","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
< {"id":9,"jsonrpc":"2.0","result":[]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_ARG","data":{"code":"E_ARG","from":5,"message":"rect: unknown parameter label","severity":"error","to":10},"message":"rect: unknown parameter label","range":{"end":{"character":10,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":4}}
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":5},"contentChanges":[{"text":"fill = f\"#{hex}\""}]}}
> {"jsonrpc":"2.0","id":10,"method":"textDocument/documentColor","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
< {"id":10,"jsonrpc":"2.0","result":[]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":5}}
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":6},"contentChanges":[{"text":"# fill = \"#fff\""}]}}
> {"jsonrpc":"2.0","id":11,"method":"textDocument/documentColor","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
< {"id":11,"jsonrpc":"2.0","result":[]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":6}}
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":7},"contentChanges":[{"text":"fill = rgb(300, 0, 0)"}]}}
> {"jsonrpc":"2.0","id":12,"method":"textDocument/documentColor","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
< {"id":12,"jsonrpc":"2.0","result":[]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_COLOR","data":{"code":"E_COLOR","from":7,"message":"Invalid color channels: RGB 0–255, HSV S/V and OKLCH L 0–1, C ≥ 0, alpha 0–1; angle units only on hue","severity":"error","to":10},"message":"Invalid color channels: RGB 0–255, HSV S/V and OKLCH L 0–1, C ≥ 0, alpha 0–1; angle units only on hue","range":{"end":{"character":10,"line":0},"start":{"character":7,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":7}}
# a list in colour position: "red" is no colour text, the second string is
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":8},"contentChanges":[{"text":"colors = [\"red\", \"#00ff00\"]"}]}}
> {"jsonrpc":"2.0","id":13,"method":"textDocument/documentColor","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
< {"id":13,"jsonrpc":"2.0","result":[{"color":{"alpha":1.0,"blue":0.0,"green":1.0,"red":0.0},"range":{"end":{"character":26,"line":0},"start":{"character":17,"line":0}}}]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":8}}
# a style block over five lines: its colour with offsets into the whole document
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":9},"contentChanges":[{"text":"style {\nrect {\nfill: #ff0000;\n}\n}"}]}}
> {"jsonrpc":"2.0","id":14,"method":"textDocument/documentColor","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
< {"id":14,"jsonrpc":"2.0","result":[{"color":{"alpha":1.0,"blue":0.0,"green":0.0,"red":1.0},"range":{"end":{"character":13,"line":2},"start":{"character":6,"line":2}}}]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":9}}
# on one line: the "#" of the colour starts no comment, so the block closes and its colour is listed
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":10},"contentChanges":[{"text":"style { rect { fill: #abc; } }"}]}}
> {"jsonrpc":"2.0","id":15,"method":"textDocument/documentColor","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
< {"id":15,"jsonrpc":"2.0","result":[{"color":{"alpha":1.0,"blue":"{near 0.8}","green":"{near 0.7333333333}","red":"{near 0.6666666667}"},"range":{"end":{"character":25,"line":0},"start":{"character":21,"line":0}}}]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":10}}
# a document that defines its own rgb: only the hsv call is a colour
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":11},"contentChanges":[{"text":"function rgb(a, b, c) { return a }\nx = rgb(1, 2, 3)\ny = hsv(120deg, 1, 1)"}]}}
> {"jsonrpc":"2.0","id":16,"method":"textDocument/documentColor","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
< {"id":16,"jsonrpc":"2.0","result":[{"color":{"alpha":1.0,"blue":0.0,"green":1.0,"red":0.0},"range":{"end":{"character":21,"line":2},"start":{"character":4,"line":2}}}]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":11}}
# UTF-16 units in the custom request: the character before the colour counts two
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":12},"contentChanges":[{"text":"𝑥 = 1\nfill = \"#fff\""}]}}
>+ {"jsonrpc":"2.0","id":17,"method":"quivane/documentColors","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
> {"jsonrpc":"2.0","id":18,"method":"textDocument/documentColor","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
< {"id":17,"jsonrpc":"2.0","result":[{"alpha":1.0,"channels":[255.0,255.0,255.0],"format":"string","from":14,"mapped":false,"quote":"\"","rgba":[1.0,1.0,1.0,1.0],"space":"hex","to":20}]}
< {"id":18,"jsonrpc":"2.0","result":[{"color":{"alpha":1.0,"blue":1.0,"green":1.0,"red":1.0},"range":{"end":{"character":13,"line":1},"start":{"character":7,"line":1}}}]}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":0,"message":"Unexpected character 𝑥","severity":"error","to":4},"message":"Unexpected character 𝑥","range":{"end":{"character":2,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":12}}
# positions inside the two-unit character move after it: an empty range, written as a call
> {"jsonrpc":"2.0","id":19,"method":"textDocument/colorPresentation","params":{"textDocument":{"uri":"file:///t/a.qui"},"color":{"red":1,"green":0,"blue":0,"alpha":1},"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}}}}
< {"id":19,"jsonrpc":"2.0","result":[{"label":"\"#ff0000\"","textEdit":{"newText":"\"#ff0000\"","range":{"end":{"character":2,"line":0},"start":{"character":1,"line":0}}}},{"label":"rgb(255, 0, 0, alpha=1)","textEdit":{"newText":"rgb(255, 0, 0, alpha=1)","range":{"end":{"character":2,"line":0},"start":{"character":1,"line":0}}}},{"label":"hsv(0, 1, 1, alpha=1)","textEdit":{"newText":"hsv(0, 1, 1, alpha=1)","range":{"end":{"character":2,"line":0},"start":{"character":1,"line":0}}}},{"label":"oklch(0.627955, 0.257683, 29.233885, alpha=1)","textEdit":{"newText":"oklch(0.627955, 0.257683, 29.233885, alpha=1)","range":{"end":{"character":2,"line":0},"start":{"character":1,"line":0}}}}]}
