rem Sets a to 1, then assigns to t9, which names no timer: a run-time error.
let a = 1
let t9 = 1
end
