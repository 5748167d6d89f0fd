-- Headless Neovim with its built-in LSP client on basic --lsp: opens the
-- program $PROGRAM, waits for the diagnostics, writes them to $RESULT as
-- LINE:COLUMN:SEVERITY:CODE (from 1; severity 1 error, 2 warning), then
-- puts the cursor on line $CALL_LINE, column $CALL_COLUMN (from 1), asks
-- for the definition and writes where the cursor went: "cursor LINE:COLUMN".
local basic = os.getenv("BASIC")
local result = os.getenv("RESULT")
local out = {}
local function finish(status)
  vim.fn.writefile(out, result)
  vim.cmd(status == 0 and "qa!" or "cq!")
end

vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("PROGRAM")))
local buf = vim.api.nvim_get_current_buf()
local id = vim.lsp.start_client({ name = "basic", cmd = { basic, "--lsp" }, root_dir = vim.fn.getcwd() })
if id == nil then
  table.insert(out, "the client did not start")
  return finish(1)
end
vim.lsp.buf_attach_client(buf, id)
if not vim.wait(20000, function() return #vim.diagnostic.get(buf) > 0 end, 20) then
  table.insert(out, "no diagnostics")
  return finish(1)
end
for _, d in ipairs(vim.diagnostic.get(buf)) do
  local lsp = d.user_data and d.user_data.lsp or {}
  table.insert(out, string.format("%d:%d:%d:%s", d.lnum + 1, d.col + 1, d.severity, tostring(lsp.code or d.code)))
end
local line = tonumber(os.getenv("CALL_LINE"))
if line ~= nil then
  vim.api.nvim_win_set_cursor(0, { line, tonumber(os.getenv("CALL_COLUMN")) - 1 })
  vim.lsp.buf.definition()
  vim.wait(10000, function() return vim.api.nvim_win_get_cursor(0)[1] ~= line end, 20)
  local cursor = vim.api.nvim_win_get_cursor(0)
  table.insert(out, string.format("cursor %d:%d", cursor[1], cursor[2] + 1))
end
vim.lsp.stop_client(id)
vim.wait(5000, function() return vim.lsp.get_client_by_id(id) == nil end, 20)
finish(0)
