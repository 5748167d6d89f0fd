rem every bad line is reported, in text order, and the pass goes on
let a = 1
goto 10
let b = xyz
if a
let c = 5 x
print tx
let d = 5 +
let k = 1
email temp9
call
10 print a
print a
end
sub s1
let e = +5
end sub
