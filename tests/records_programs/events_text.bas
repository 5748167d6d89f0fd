rem texts the event record escapes: café
print "tab	here back\\slash quote' café bad� end"
print "abcdef	g\\h"
let b = 1.25
end
