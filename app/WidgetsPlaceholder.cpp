// Placeholder until the shared widgets land.
