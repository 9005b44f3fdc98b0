velto-hello = Hello, { VELTO_TEXT($name) }!
velto-count = { VELTO_PLURAL($n, exact: "0:k0") ->
    [k0] none
   *[other] { NUMBER($n, profile: "decimal") }
}
