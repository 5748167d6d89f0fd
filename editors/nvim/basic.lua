-- basic --lsp for *.bas files in Neovim 0.7 and later, with its own client:
-- copy this into init.lua, or dofile() it from there.
vim.api.nvim_create_autocmd({ "BufRead", "BufNewFile" }, {
  pattern = "*.bas",
  callback = function(args) vim.bo[args.buf].filetype = "ctlbasic" end,
})
local basic_clients = {}  -- one server per folder of programs
vim.api.nvim_create_autocmd("FileType", {
  pattern = "ctlbasic",
  callback = function(args)
    local root = vim.fn.fnamemodify(vim.api.nvim_buf_get_name(args.buf), ":p:h")
    local id = basic_clients[root]
    if id == nil or vim.lsp.get_client_by_id(id) == nil then
      id = vim.lsp.start_client({ name = "basic", cmd = { "basic", "--lsp" }, root_dir = root })
      basic_clients[root] = id
    end
    if id ~= nil then vim.lsp.buf_attach_client(args.buf, id) end
  end,
})
