__all__ = ["safe_eval"]

def safe_eval(source: str) -> str:
    """Rewrite a Python expression so that every sandboxed operation calls a sandbox function
    `f(context, source, (start, end), ...)`. Raises SyntaxError."""
