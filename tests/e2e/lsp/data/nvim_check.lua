-- Opens a project's input.vlr in headless Neovim with its built-in LSP client
-- attached to `velloric lsp`, waits for diagnostics, asks for document
-- symbols and writes what arrived to $VELLORIC_OUT as JSON.
local bin = os.getenv("VELLORIC_BIN")
local project = os.getenv("VELLORIC_PROJECT")
local out_path = os.getenv("VELLORIC_OUT")
local result = { diagnostics = {}, symbols = {}, errors = {} }

local function finish()
  local f = io.open(out_path, "w")
  f:write(vim.fn.json_encode(result))
  f:close()
  vim.cmd("qall!")
end

local ok, err = pcall(function()
  local client_id = vim.lsp.start_client({
    name = "velloric",
    cmd = { bin, "lsp" },
    root_dir = project,
    on_error = function(code) table.insert(result.errors, "client error " .. tostring(code)) end,
  })
  if not client_id then
    table.insert(result.errors, "the client did not start")
    return
  end
  vim.cmd("edit " .. vim.fn.fnameescape(project .. "/input.vlr"))
  local buf = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(buf, client_id)

  if not vim.wait(20000, function() return #vim.diagnostic.get(buf) > 0 end, 50) then
    table.insert(result.errors, "no diagnostics arrived")
  end
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(result.diagnostics, { line = d.lnum, message = d.message, severity = d.severity, source = d.source })
  end

  local params = { textDocument = vim.lsp.util.make_text_document_params() }
  local answers = vim.lsp.buf_request_sync(buf, "textDocument/documentSymbol", params, 20000)
  for _, answer in pairs(answers or {}) do
    if answer.error then table.insert(result.errors, vim.inspect(answer.error)) end
    for _, s in ipairs(answer.result or {}) do
      table.insert(result.symbols, { name = s.name, detail = s.detail, line = s.range.start.line })
    end
  end
  vim.lsp.stop_client(client_id)
end)
if not ok then table.insert(result.errors, tostring(err)) end
finish()
