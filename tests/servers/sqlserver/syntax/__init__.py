"""From T-SQL text to trees of nodes."""
