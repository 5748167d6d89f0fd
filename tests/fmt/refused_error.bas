IF a > 0
let a=1
endif
END
