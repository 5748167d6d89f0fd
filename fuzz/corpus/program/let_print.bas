let a = 5
print a
end
