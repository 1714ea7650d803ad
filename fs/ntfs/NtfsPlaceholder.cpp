// Placeholder so the library exists until its code lands.
