// Stands in as the only source of a library whose first part has not landed.
