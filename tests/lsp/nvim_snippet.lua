-- Run after editors/nvim/basic.lua (or doc/editors.md's copy of it) as the only
-- configuration: opens $PROGRAM, waits for the server's diagnostics and
-- writes them to $RESULT as LINE:SEVERITY:CODE, or why there are none.
local result = os.getenv("RESULT")
local out = {}
vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("PROGRAM")))
local buf = vim.api.nvim_get_current_buf()
if vim.bo[buf].filetype ~= "ctlbasic" then
  table.insert(out, "filetype is '" .. vim.bo[buf].filetype .. "', not ctlbasic")
elseif not vim.wait(20000, function() return #vim.diagnostic.get(buf) > 0 end, 20) then
  table.insert(out, "no diagnostics: no server attached")
else
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    local lsp = d.user_data and d.user_data.lsp or {}
    table.insert(out, string.format("%d:%d:%s", d.lnum + 1, d.severity, tostring(lsp.code or d.code)))
  end
end
vim.fn.writefile(out, result)
for _, client in ipairs(vim.lsp.get_active_clients()) do client.stop() end
vim.wait(5000, function() return #vim.lsp.get_active_clients() == 0 end, 20)
vim.cmd("qa!")
