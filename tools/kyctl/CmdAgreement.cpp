// kyctl agreement: not served yet.
