# @param {int} $n
# @param {str} $name - who
m = { $n ->
    [one] { $name } { -brand }
   *[other] { b.title } { NUMBER($n, profile: "decimal") }
}
    .title = T
-brand = B
    .gender = m
b = x
    .title = y
