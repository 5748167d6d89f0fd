rem counting loop
for i = 1 to 10
let a = a + i
next i
print a
print newline
end
