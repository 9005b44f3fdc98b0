# @param {int} $n
items = { NUMBER($n, profile: "decimal") } { $n ->
    [one] one
   *[other] { -brand } { other }
}
    .title = T { $name }
-brand = B
other = O
