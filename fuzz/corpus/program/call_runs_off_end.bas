call r
end
sub s
let a = 1