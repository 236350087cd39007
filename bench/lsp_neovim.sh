#!/usr/bin/env bash
# The language server in a real editor: headless neovim (0.7 or later) attaches the optimised program to a
# document, types into it and asks for completion, as a user would. Two documents:
#
# - large: 5 MB that parses (a canvas and 250,000 assignments); KEYS one-letter edits at the start of a
#   line in its middle, then `r = rect(` typed on a new line in its middle and completion asked there
#   three times.
# - errors: 40,000 lines, each using an unknown name (40,000 diagnostics); KEYS one-letter edits.
#
# For each: the time from opening to the first publication, per keystroke the time the buffer change took
# in the editor and the time until the editor holds its publication (with the time the editor's own
# diagnostic handler took), the longest stall of the editor's main loop while typing (a 5 ms timer's
# longest gap: how long a key could wait), and the completion times with the number of items.
#
#   bench/lsp_neovim.sh [PROGRAM...]   PROGRAM defaults to build-release/cli/quivane
#
# KEYS (default 6) changes the number of edits; each editor run is capped by TIMEOUT seconds (default 300).
set -euo pipefail
keys=${KEYS:-6}
timeout_s=${TIMEOUT:-300}
source "$(dirname "$0")/programs.sh"
command -v nvim >/dev/null || { echo "neovim is not installed" >&2; exit 2; }

python3 - "$work" <<'PYEOF'
import sys
work = sys.argv[1]
lines = ["c = canvas(size = (200mm, 150mm))"]
total, i = len(lines[0]) + 1, 0
while total < 5_000_000:
    line = f"v{i} = {i} + 1mm * 2"
    lines.append(line)
    total += len(line) + 1
    i += 1
with open(f"{work}/large.qui", "w") as f:
    f.write("\n".join(lines) + "\n")
with open(f"{work}/large.line", "w") as f:
    f.write(str(len(lines) // 2))
with open(f"{work}/errors.qui", "w") as f:
    f.write("".join(f"v{i} = u{i}\n" for i in range(40_000)))
with open(f"{work}/errors.line", "w") as f:
    f.write("20000")
PYEOF

cat >"$work/typing.lua" <<'LUAEOF'
local program, file, out_path = os.getenv("QV_PROGRAM"), os.getenv("QV_FILE"), os.getenv("QV_OUT")
local line, keys = tonumber(os.getenv("QV_LINE")), tonumber(os.getenv("QV_KEYS"))
local complete = os.getenv("QV_COMPLETE") == "1"
local out = io.open(out_path, "w")
local function say(s) out:write(s .. "\n"); out:flush() end
local now = vim.loop.hrtime

vim.cmd("edit " .. file)
local buf = vim.api.nvim_get_current_buf()
local published = {}
local handler = vim.lsp.handlers["textDocument/publishDiagnostics"]
local handled = {}
vim.lsp.handlers["textDocument/publishDiagnostics"] = function(err, result, ctx, config)
  local t0 = now()
  handler(err, result, ctx, config)
  local v = result.version or -1
  handled[v] = { (now() - t0) / 1e6, #result.diagnostics }
  published[v] = now()
end

local start = now()
local client = vim.lsp.start_client({ cmd = { program, "lsp", "--stdio" }, root_dir = vim.fn.fnamemodify(file, ":h"),
                                      name = "quivane" })
vim.lsp.buf_attach_client(buf, client)
local last, worst = now(), 0
local timer = vim.loop.new_timer()
timer:start(5, 5, function()
  local t = now()
  if t - last > worst then worst = t - last end
  last = t
end)
local function wait_for(v) return vim.wait(120000, function() return published[v] ~= nil end, 1) end

local version = vim.lsp.util.buf_versions[buf] or 0
wait_for(version)
say(string.format("  open to first publication: %.0f ms (%d diagnostics, editor handler %.0f ms)",
  (published[version] - start) / 1e6, handled[version][2], handled[version][1]))
worst, last = 0, now()
for k = 1, keys do
  local before = now()
  if k % 2 == 1 then
    vim.api.nvim_buf_set_text(buf, line, 0, line, 0, { "x" })
  else
    vim.api.nvim_buf_set_text(buf, line, 0, line, 1, { "" })
  end
  local changed = now()
  local v = vim.lsp.util.buf_versions[buf]
  wait_for(v)
  say(string.format("  keystroke %d: buffer change %.1f ms, until its publication %.0f ms (editor handler %.0f ms)",
    k, (changed - before) / 1e6, (published[v] - before) / 1e6, handled[v][1]))
end
say(string.format("  longest main-loop stall while typing: %.0f ms", worst / 1e6))
if complete then
  vim.api.nvim_buf_set_lines(buf, line, line, false, { "r = rect(" })
  local v = vim.lsp.util.buf_versions[buf]
  wait_for(v)
  for i = 1, 3 do
    local t0 = now()
    local answers = vim.lsp.buf_request_sync(buf, "textDocument/completion",
      { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = line, character = 9 } }, 60000)
    local items, incomplete = 0, false
    for _, answer in pairs(answers or {}) do
      local result = answer.result or {}
      if result.items then items, incomplete = #result.items, result.isIncomplete else items = #result end
    end
    say(string.format("  completion inside rect(: %.0f ms, %d items%s", (now() - t0) / 1e6, items,
      incomplete and ", incomplete" or ""))
  end
end
timer:stop()
vim.lsp.stop_client(client, true)
out:close()
vim.cmd("qa!")
LUAEOF

for program in "$@"; do
    echo "program: $program"
    for doc in large errors; do
        echo "$doc:"
        QV_PROGRAM=$program QV_FILE=$work/$doc.qui QV_OUT=$work/$doc.out QV_LINE=$(cat "$work/$doc.line") \
            QV_KEYS=$keys QV_COMPLETE=$([ $doc = large ] && echo 1 || echo 0) \
            timeout "$timeout_s" nvim --headless --clean -n -c "luafile $work/typing.lua" >/dev/null 2>&1 ||
            echo "  editor run failed (exit $?)"
        cat "$work/$doc.out" 2>/dev/null || true
    done
done
