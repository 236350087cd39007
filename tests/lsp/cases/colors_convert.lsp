# Colour conversion without a document: every model of one colour, or the refusal of its channels.
> {"jsonrpc":"2.0","id":1,"method":"quivane/colorConvert","params":{"space":"RGB","channels":[1,2,3]}}
> {"jsonrpc":"2.0","id":2,"method":"quivane/colorConvert","params":{"channels":[256,0,0]}}
> {"jsonrpc":"2.0","id":3,"method":"quivane/colorConvert","params":{"space":"hsv","channels":[0,2,1]}}
> {"jsonrpc":"2.0","id":4,"method":"quivane/colorConvert","params":{"space":"oklch","channels":[1.2,0.1,0]}}
< {"id":1,"jsonrpc":"2.0","result":{"error":"支持 RGB、HSV 和 OKLCH；CMYK 暂不支持"}}
< {"id":2,"jsonrpc":"2.0","result":{"error":"RGB 通道必须在 0–255 之间：红色通道（第 1 个）为 256"}}
< {"id":3,"jsonrpc":"2.0","result":{"error":"HSV 饱和度和明度必须在 0–1 之间"}}
< {"id":4,"jsonrpc":"2.0","result":{"error":"OKLCH 明度必须在 0–1 之间，色度必须非负"}}
# missing channels, and no parameters at all: the channels are not numbers
> {"jsonrpc":"2.0","id":5,"method":"quivane/colorConvert","params":{"channels":[1,2]}}
> {"jsonrpc":"2.0","id":6,"method":"quivane/colorConvert"}
> {"jsonrpc":"2.0","id":7,"method":"quivane/colorConvert","params":{"channels":[255,0,0]}}
< {"id":5,"jsonrpc":"2.0","result":{"error":"颜色通道需要有限数，透明度必须在 0–1 之间"}}
< {"id":6,"jsonrpc":"2.0","result":{"error":"颜色通道需要有限数，透明度必须在 0–1 之间"}}
< {"id":7,"jsonrpc":"2.0","result":{"hex":"#ff0000","hsv":[0.0,1.0,1.0],"mapped":false,"oklch":["{near 0.627955}","{near 0.257683}","{near 29.233885}"],"rgb":[255.0,0.0,0.0],"rgba":[1.0,0.0,0.0,1.0]}}
# the hue is taken modulo 360
> {"jsonrpc":"2.0","id":8,"method":"quivane/colorConvert","params":{"space":"hsv","channels":[480,1,1],"alpha":0.5}}
< {"id":8,"jsonrpc":"2.0","result":{"hex":"#00ff0080","hsv":[120.0,1.0,1.0],"mapped":false,"oklch":["{near 0.866440}","{near 0.294827}","{near 142.495339}"],"rgb":[0.0,255.0,0.0],"rgba":[0.0,1.0,0.0,0.5]}}
# outside the gamut: the asked chroma stays in the oklch channels, the drawn colour is mapped
> {"jsonrpc":"2.0","id":9,"method":"quivane/colorConvert","params":{"space":"oklch","channels":[0.7,0.4,30]}}
< {"id":9,"jsonrpc":"2.0","result":{"hex":"#ff6551","hsv":["{near 6.866772}","{near 0.681785}",1.0],"mapped":true,"oklch":[0.7,0.4,30.0],"rgb":[255.0,"{near 101.041829}","{near 81.144755}"],"rgba":[1.0,"{near 0.396242}","{near 0.318215}",1.0]}}
