do
let c = c + 1
if c >= 100
end
endif
loop
end
