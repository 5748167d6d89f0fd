rem xyz is not an operand: the syntax check fails.
let a = xyz
end
