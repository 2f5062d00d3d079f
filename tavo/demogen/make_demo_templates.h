// The sample set's document templates (BASE\DOC, the template directory of CLIENTS.PRJ).
#pragma once

// BASE\DOC with the letter to a customer, the invoice and the delivery note made anew.
void make_templates();
