hello = Hello { $x }
    .title = { F(1, a: "b") }
-brand = { $n ->
    [one] One
   *[other] { -t.a -> *[x] y }
}
# comment
k = { { "\u0041" } }
