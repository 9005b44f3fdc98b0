a = { b } { $x }
b = { $s ->
   *[other] x
}
